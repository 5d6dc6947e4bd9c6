# Builds the web interface with npm and compiles its files, Brotli-compressed, into
# quillora_platform as a generated asset table (src/platform/embedded_asset_data.h).
option(QUILLORA_EMBED_UI "Build the web interface and embed it in the program" ON)

set(QUILLORA_UI_DIR ${CMAKE_SOURCE_DIR}/ui)

if(NOT QUILLORA_EMBED_UI)
  target_sources(quillora_platform PRIVATE ${CMAKE_SOURCE_DIR}/cmake/embedded_assets_none.cpp)
  return()
endif()

find_program(QUILLORA_NODE node)
find_program(QUILLORA_NPM npm)
if(NOT QUILLORA_NODE OR NOT QUILLORA_NPM)
  message(FATAL_ERROR "node and npm are needed to build the web interface: run scripts/install-deps "
                      "(or configure with -DQUILLORA_EMBED_UI=OFF)")
endif()

set(ui_out ${CMAKE_BINARY_DIR}/ui-dist)
set(ui_stamp ${CMAKE_BINARY_DIR}/ui-npm-ci.stamp)
set(ui_table ${CMAKE_BINARY_DIR}/generated/embedded_assets_data.cpp)

# Installs node_modules from the lock file unless they are already newer than it.
add_custom_command(
  OUTPUT ${ui_stamp}
  COMMAND sh -c "[ node_modules/.package-lock.json -nt package-lock.json ] || ${QUILLORA_NPM} ci --no-audit --no-fund --loglevel=error"
  COMMAND ${CMAKE_COMMAND} -E touch ${ui_stamp}
  WORKING_DIRECTORY ${QUILLORA_UI_DIR}
  DEPENDS ${QUILLORA_UI_DIR}/package-lock.json ${QUILLORA_UI_DIR}/package.json
  COMMENT "Installing the web interface's packages"
  VERBATIM)

file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS
  ${QUILLORA_UI_DIR}/src/*.ts ${QUILLORA_UI_DIR}/src/*.tsx ${QUILLORA_UI_DIR}/src/*.css
  ${QUILLORA_UI_DIR}/src/*.json ${QUILLORA_UI_DIR}/public/*)
list(FILTER ui_sources EXCLUDE REGEX "\\.test\\.tsx?$")

add_custom_command(
  OUTPUT ${ui_out}/index.html
  COMMAND ${CMAKE_COMMAND} -E env QUILLORA_UI_OUT_DIR=${ui_out} ${QUILLORA_NPM} run --silent build
  WORKING_DIRECTORY ${QUILLORA_UI_DIR}
  DEPENDS ${ui_stamp} ${ui_sources} ${QUILLORA_UI_DIR}/index.html ${QUILLORA_UI_DIR}/vite.config.ts
          ${QUILLORA_UI_DIR}/tsconfig.json ${CMAKE_SOURCE_DIR}/CMakeLists.txt
  COMMENT "Building the web interface"
  VERBATIM)

add_custom_command(
  OUTPUT ${ui_table}
  COMMAND ${QUILLORA_NODE} ${QUILLORA_UI_DIR}/scripts/embed-assets.mjs ${ui_out} ${ui_table}
  DEPENDS ${ui_out}/index.html ${QUILLORA_UI_DIR}/scripts/embed-assets.mjs
  COMMENT "Embedding the web interface"
  VERBATIM)

target_sources(quillora_platform PRIVATE ${ui_table})
