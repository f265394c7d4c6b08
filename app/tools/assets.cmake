# The settings page is compiled into the core: a build-time tool compresses
# each page file under its key, computes the page script's policy hash and an
# index over the keys, and writes them as C++ source. It runs again whenever
# a page file changes, so the program never reads a page file from disk.
pkg_check_modules(CRYPTO REQUIRED IMPORTED_TARGET libcrypto)

add_executable(quorvel_embed_assets ${CMAKE_CURRENT_LIST_DIR}/embed_assets.cpp ${QUORVEL_SRC}/context/perfect_hash.cpp)
target_include_directories(quorvel_embed_assets PRIVATE ${QUORVEL_SRC})
target_link_libraries(quorvel_embed_assets PRIVATE PkgConfig::BROTLI PkgConfig::CRYPTO)

set(QUORVEL_PAGE_DIR ${PROJECT_SOURCE_DIR}/src)
set(QUORVEL_PAGE_FILES styles.css settings.html index.html main.js)
list(TRANSFORM QUORVEL_PAGE_FILES PREPEND ${QUORVEL_PAGE_DIR}/ OUTPUT_VARIABLE quorvel_page_paths)

set(quorvel_asset_data ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_asset_data.cpp)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/generated)
add_custom_command(
  OUTPUT ${quorvel_asset_data}
  COMMAND quorvel_embed_assets ${quorvel_asset_data} ${QUORVEL_PAGE_DIR} main.js ${QUORVEL_PAGE_FILES}
  DEPENDS quorvel_embed_assets ${quorvel_page_paths}
  COMMENT "Embedding the settings page"
  VERBATIM)
target_sources(quorvel_core PRIVATE ${quorvel_asset_data})
