#!/usr/bin/env bash
# Checks the Debian packages scripts/package.sh made: each holds the files
# it should, declares the dependencies it needs, and every dependency is
# one this machine has; unpacked into a scratch root, fwuninstall and
# quillon run.
#
#   package_test.sh PACKAGE_DIR SOURCE_DIR VERSION
set -euo pipefail
packages=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
version=$3
release=$version-1
work=$(mktemp -d /tmp/quillon-package-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "package_test: $*" >&2
  exit 1
}

# Whether the text holds pattern. (grep -q at the end of a pipe would stop
# reading early, and the writer's SIGPIPE would fail the pipe under
# pipefail.)
holds() {
  grep -q -- "$2" <<<"$1"
}

arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
libdir=usr/lib/$multiarch
deb() {
  local file=$packages/$1_${release}_$arch.deb
  [[ -f "$file" ]] || fail "no package $file"
  echo "$file"
}

# Each package: files it must hold, and dependencies its Depends must name.
expect_files() {
  local package=$1
  shift
  local listing
  listing=$(dpkg-deb -c "$(deb "$package")" | awk '{print $6}' | sed 's|^\./||')
  for file in "$@"; do
    grep -qxF "$file" <<<"$listing" || fail "$package lacks $file; it holds:"$'\n'"$listing"
  done
}
expect_depends() {
  local package=$1
  shift
  local depends
  depends=$(dpkg-deb -f "$(deb "$package")" Depends)
  for dependency in "$@"; do
    grep -qF "$dependency" <<<"$depends" || fail "$package does not depend on $dependency: $depends"
  done
}

expect_files fwuninstall usr/bin/fwuninstall
expect_depends fwuninstall libjsoncpp libc6
expect_files "libquillon1" "$libdir/libquillon.so.$version" "$libdir/libquillon.so.1" \
  "$libdir/odbc/libfwodbcsetup.so"
expect_depends "libquillon1" libodbc2 libodbcinst2 libxml2 libsqlite3-0
expect_files libquillon-dev "$libdir/libquillon.so" "$libdir/libquillon.a" \
  "$libdir/pkgconfig/quillon.pc" "$libdir/cmake/Quillon/QuillonConfig.cmake" \
  "$libdir/cmake/Quillon/QuillonTargets.cmake" usr/include/quillon/platform/c_api.h \
  usr/include/quillon/util/vector.h usr/include/quillon/datalayer/db/conn_params.h \
  usr/include/quillon/datalayer/dictionary/table_defn.h
expect_depends libquillon-dev "libquillon1 (= $release)" unixodbc-dev libxml2-dev
expect_files quillon usr/bin/quillon
expect_depends quillon "libquillon1 (= $release)"

# No package holds what another holds, nor a header outside include/quillon.
all_files=$(for package in fwuninstall libquillon1 libquillon-dev quillon; do
  dpkg-deb -c "$(deb "$package")" | awk '$1 !~ /^d/ {print $6}'
done | sort)
[[ -z "$(uniq -d <<<"$all_files")" ]] || fail "files in two packages: $(uniq -d <<<"$all_files")"
outside=$(grep '\.h$' <<<"$all_files" | grep -v '^\./usr/include/quillon/' || true)
[[ -z "$outside" ]] || fail "headers outside usr/include/quillon: $outside"
# The shared library package carries its shlibs entry and runs ldconfig.
holds "$(dpkg-deb --ctrl-tarfile "$(deb libquillon1)" | tar -xO ./shlibs)" "^libquillon 1 libquillon1" ||
  fail "libquillon1 has no shlibs entry"
holds "$(dpkg-deb --ctrl-tarfile "$(deb libquillon1)" | tar -xO ./postinst)" "ldconfig" ||
  fail "libquillon1 does not run ldconfig when installed"

# Every dependency is installed here (or is one of these packages).
ours="fwuninstall libquillon1 libquillon-dev quillon"
for package in $ours; do
  dpkg-deb -f "$(deb "$package")" Depends | tr ',' '\n' | while read -r entry; do
    satisfied=no
    # Alternatives are separated by "|".
    IFS='|' read -ra alternatives <<<"$entry"
    for alternative in "${alternatives[@]}"; do
      name=$(awk '{print $1}' <<<"$alternative")
      relation=$(sed -nE 's/.*\(([<>=]+) *([^)]*)\).*/\1 \2/p' <<<"$alternative")
      if [[ " $ours " == *" $name "* ]]; then
        installed=$release
      else
        installed=$(dpkg-query -W -f='${Status} ${Version}' "$name" 2>/dev/null |
          sed -n 's/^install ok installed //p' || true)
      fi
      [[ -n "$installed" ]] || continue
      if [[ -z "$relation" ]]; then
        satisfied=yes
      else
        read -r operator wanted <<<"$relation"
        case $operator in
          '>=') op=ge ;; '<=') op=le ;; '=') op=eq ;; '>>') op=gt ;; '<<') op=lt ;;
        esac
        dpkg --compare-versions "$installed" "$op" "$wanted" && satisfied=yes
      fi
    done
    [[ $satisfied == yes ]] || fail "$package depends on $entry, which this machine lacks"
  done
done

# Unpacked into a scratch root, the commands work from there.
root=$work/root
for package in $ours; do
  dpkg-deb -x "$(deb "$package")" "$root"
done
export LD_LIBRARY_PATH=$root/$libdir
holds "$(ldd "$root/usr/bin/quillon")" "libquillon.so.1 => $root/$libdir/libquillon.so.1" ||
  fail "quillon does not load the packaged library"

status=0
usage=$("$root/usr/bin/fwuninstall") || status=$?
[[ $status -eq 87 && "$usage" == "Format: $root/usr/bin/fwuninstall <uninstall.json>" ]] ||
  fail "fwuninstall without arguments: status $status, output $usage"
mkdir -p "$work/agent"
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Northvale\\Fleetwarden\\FWAgent]\n"FWAgentInstallDir"="%s/"\n"FWAgentLogLevel"=dword:00000002\n' \
  "$work/agent" >"$work/registry.reg"
cat >"$work/uninstall.json" <<JSON
{ "Uninstall": [ { "ProductName": "Packaged Probe",
                   "Uninstall Key": [ "/bin/sh -c \"echo removed > $work/agent/removed\"" ] } ] }
JSON
FWAGENT_REGISTRY_FILE=$work/registry.reg "$root/usr/bin/fwuninstall" "$work/uninstall.json" ||
  fail "fwuninstall with a manifest failed"
[[ $(cat "$work/agent/removed" 2>/dev/null) == removed ]] || fail "fwuninstall did not run the command"
grep -q "Packaged Probe" "$work/agent/logs/zpaApplicationsUninstall.log" ||
  fail "fwuninstall did not log the product"

holds "$("$root/usr/bin/quillon" --help)" "^Usage: quillon" || fail "quillon --help failed"
"$root/usr/bin/quillon" schema "$source_dir/examples/data" --dialect PGSQL >"$work/schema.sql" ||
  fail "quillon schema failed"
[[ $(grep -c '^CREATE TABLE' "$work/schema.sql") -eq 6 ]] || fail "quillon schema printed $(cat "$work/schema.sql")"
echo "package_test: the four packages hold their files and dependencies, and their commands run"
