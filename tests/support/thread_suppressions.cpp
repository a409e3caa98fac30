// thread_suppressions.cpp - linked, like the leak suppressions, into every
// suite that loads the ODBC driver manager or the Firebird client library.
// Under ThreadSanitizer, reports that lie wholly inside a third-party
// engine are exempt, each named below with the reason; every report that
// has our code on its path still fails the test.

// Firebird's client library (libfbclient.so) and its embedded engine
// (libEngine12.so, which the client loads) take their internal mutexes and
// read-write locks in both orders: at load time, when a database is
// attached and in the client's own threads. Lock-order reports inside
// those two libraries no caller can change.
extern "C" const char *__tsan_default_suppressions() {
    return "deadlock:libEngine12.so\ndeadlock:libfbclient.so\n";
}
