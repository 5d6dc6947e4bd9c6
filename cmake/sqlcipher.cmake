# SQLCipher from the pinned amalgamation that scripts/install-deps fetches.
set(SQLCIPHER_DIR ${CMAKE_SOURCE_DIR}/deps/sqlcipher-amalgamation)
if(NOT EXISTS ${SQLCIPHER_DIR}/sqlite3.c)
  message(FATAL_ERROR "SQLCipher amalgamation missing: run scripts/install-deps")
endif()
add_library(sqlcipher STATIC ${SQLCIPHER_DIR}/sqlite3.c)
target_include_directories(sqlcipher SYSTEM PUBLIC ${SQLCIPHER_DIR})
# No ICU: lower(), LIKE and NOCASE stay ASCII-only. Defensive mode stays off
# because one schema step edits sqlite_master.
target_compile_definitions(sqlcipher
  PUBLIC SQLITE_HAS_CODEC SQLCIPHER_CRYPTO_OPENSSL
  PRIVATE SQLITE_TEMP_STORE=2 SQLITE_EXTRA_INIT=sqlcipher_extra_init
          SQLITE_EXTRA_SHUTDOWN=sqlcipher_extra_shutdown SQLITE_THREADSAFE=1
          HAVE_USLEEP=1 _GNU_SOURCE
          # The ledger, its journals and its copies are the owner's alone.
          SQLITE_DEFAULT_FILE_PERMISSIONS=0600)
target_compile_options(sqlcipher PRIVATE -include stdint.h -w -O2)
target_link_libraries(sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
