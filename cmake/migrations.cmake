# Compiles the schema steps of src/db/migrations/*.sql into the db library as
# a generated header (db/migration_texts.h). A step's name is its file name
# without ".sql"; the steps run in file-name order.
file(GLOB QUILLORA_MIGRATION_SQL CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/db/migrations/*.sql)
list(SORT QUILLORA_MIGRATION_SQL)
set(QUILLORA_MIGRATION_HEADER ${CMAKE_BINARY_DIR}/generated/db/migration_texts.h)
add_custom_command(
  OUTPUT ${QUILLORA_MIGRATION_HEADER}
  COMMAND ${CMAKE_COMMAND} -DOUT=${QUILLORA_MIGRATION_HEADER} "-DSQL_FILES=${QUILLORA_MIGRATION_SQL}"
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_migrations.cmake
  DEPENDS ${QUILLORA_MIGRATION_SQL} ${CMAKE_SOURCE_DIR}/cmake/embed_migrations.cmake
  COMMENT "Embedding schema steps"
  VERBATIM)
target_sources(quillora_db PRIVATE ${QUILLORA_MIGRATION_HEADER})

# The download page named when a newer build's ledger is refused.
set(QUILLORA_DOWNLOAD_URL "https://quillora.app/download" CACHE STRING "Product download page")
target_compile_definitions(quillora_db PRIVATE QUILLORA_DOWNLOAD_URL="${QUILLORA_DOWNLOAD_URL}")
