#!/usr/bin/env bash
# Installs a built tree with cmake --install into a temporary prefix and
# proves the installation usable as a library user meets it:
# - every installed header compiles alone as strict C, with only the
#   installed include folder on the path;
# - the shared library exports every call its headers mark FW_API;
# - the programs of consumer/ build through find_package(Quillon) (shared
#   and static) and, in C and C++, through pkg-config; they run and print
#   what the example dictionary holds, and the shared ones load the
#   installed libquillon.so.1;
# - the installed quillon and the ODBC setup library work.
#
#   install_test.sh BUILD_TREE SOURCE_DIR VERSION
set -euo pipefail
tree=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
version=$3
work=$(mktemp -d /tmp/quillon-install-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "install_test: $*" >&2
  exit 1
}

# Whether the text holds pattern. (grep -q at the end of a pipe would stop
# reading early, and the writer's SIGPIPE would fail the pipe under
# pipefail.)
holds() {
  grep -q -- "$2" <<<"$1"
}

# Whether program loads libquillon.so.1 from the installation.
loads_installed_library() {
  holds "$(ldd "$1")" "libquillon.so.1 => $libdir/libquillon.so.1"
}

prefix=$work/prefix
cmake --install "$tree" --prefix "$prefix" >/dev/null
libdir=$(cd "$prefix" && ls -d lib/*/libquillon.so.1 lib/libquillon.so.1 2>/dev/null | head -1 || true)
[[ -n "$libdir" ]] || fail "no libquillon.so.1 below $prefix/lib"
libdir=$prefix/$(dirname "$libdir")
include=$prefix/include/quillon
examples=$source_dir/examples/data

# What the example dictionary holds, as tables.c prints it.
expected_tables=$(cat <<'TABLES'
CUSTOMERS: CUSTOMER_ID NAME EMAIL STATUS CREDIT_LIMIT CREATED NOTES
ADDRESSES: CUSTOMER_ID ADDRESS_NO STREET CITY
PRODUCTS: PRODUCT_CODE DESCRIPTION PRICE
ORDERS: ORDER_ID CUSTOMER_ID ORDER_DATE PAID REMARKS
ORDER_LINES: ORDER_ID LINE_NO PRODUCT_CODE QUANTITY
SHIPMENT_ITEMS: SHIPMENT_ID ORDER_ID LINE_NO SHIPPED_AT
TABLES
)

# Checks that program prints the example's tables and, when a second
# argument is given, that it loads libquillon.so.1 from the installation.
check_tables_program() {
  local program=$1 shared=${2:-}
  local output
  output=$("$program" "$examples") || fail "$program failed"
  [[ "$output" == "$expected_tables" ]] ||
    fail "$program printed:"$'\n'"$output"
  if [[ -n "$shared" ]]; then
    loads_installed_library "$program" ||
      fail "$program does not load $libdir/libquillon.so.1:"$'\n'"$(ldd "$program")"
  fi
}

check_create_program() {
  local program=$1
  local output
  output=$("$program" "$examples") || fail "$program failed"
  [[ $(grep -c '^CREATE TABLE' <<<"$output") -eq 6 ]] ||
    fail "$program printed:"$'\n'"$output"
  loads_installed_library "$program" ||
    fail "$program does not load $libdir/libquillon.so.1"
}

# Every header alone, as strict C, with nothing but the installation.
headers=$(cd "$include" && find . -name '*.h' | sed 's|^\./||' | sort)
[[ -n "$headers" ]] || fail "no headers below $include"
for header in $headers; do
  printf '#include "%s"\nint main(void) { return 0; }\n' "$header" >"$work/header.c"
  cc -std=c11 -pedantic-errors -Wall -Wextra -Werror -I"$include" -c "$work/header.c" \
    -o "$work/header.o" || fail "$header does not compile alone as C"
done

# Every call a header marks FW_API is exported by the shared library.
exported=$(nm -D --defined-only "$libdir/libquillon.so.1" | awk '{print $3}' | sort -u)
declared=$(cd "$include" && cat $headers | perl -0777 -pe 's{/\*.*?\*/}{}gs; s{\\\n}{}g; s{^#.*$}{}mg' |
  tr -s ' \t\n' ' ' | grep -oE 'FW_API [^;(]*\(' | grep -v '##' |
  sed -E 's/ *\($//; s/.*[ *]//' | sort -u)
[[ -n "$declared" ]] || fail "no FW_API declarations found below $include"
missing=$(comm -23 <(echo "$declared") <(echo "$exported"))
[[ -z "$missing" ]] || fail "declared but not exported by libquillon.so.1: $missing"

# find_package, shared and static.
cmake -S "$source_dir/tests/packaging/consumer" -B "$work/consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null ||
  fail "find_package(Quillon) failed"
cmake --build "$work/consumer" >/dev/null || fail "the find_package programs do not build"
check_tables_program "$work/consumer/tables_c" shared
check_create_program "$work/consumer/tables_cpp"
check_tables_program "$work/consumer/tables_static"
if holds "$(ldd "$work/consumer/tables_static")" libquillon; then
  fail "tables_static loads libquillon"
fi

# pkg-config, the way a Makefile uses it.
export PKG_CONFIG_PATH=$libdir/pkgconfig
[[ $(pkg-config --modversion quillon) == "$version" ]] ||
  fail "pkg-config gives version $(pkg-config --modversion quillon), not $version"
pkg-config --static --libs quillon >/dev/null || fail "pkg-config --static cannot resolve quillon's requirements"
cc -o "$work/tables_pc" "$source_dir/tests/packaging/consumer/tables.c" \
  $(pkg-config --cflags --libs quillon) || fail "tables.c does not build with pkg-config"
c++ -std=c++17 -o "$work/tables_pc_cpp" "$source_dir/tests/packaging/consumer/tables.cpp" \
  $(pkg-config --cflags --libs quillon) || fail "tables.cpp does not build with pkg-config"
LD_LIBRARY_PATH=$libdir check_tables_program "$work/tables_pc" shared
LD_LIBRARY_PATH=$libdir check_create_program "$work/tables_pc_cpp"

# The command and the setup library.
LD_LIBRARY_PATH=$libdir "$prefix/bin/quillon" schema "$examples" --dialect SQLITE \
  >"$work/schema.sql" || fail "the installed quillon failed"
[[ $(grep -c '^CREATE TABLE' "$work/schema.sql") -eq 6 ]] || fail "quillon schema printed $(cat "$work/schema.sql")"
[[ -x "$prefix/bin/fwuninstall" ]] || fail "fwuninstall is not installed"
holds "$(nm -D --defined-only "$libdir/odbc/libfwodbcsetup.so")" ' ConfigDSN$' ||
  fail "libfwodbcsetup.so is not installed beside the ODBC drivers, or lacks ConfigDSN"
echo "install_test: the installation in a temporary prefix works"
