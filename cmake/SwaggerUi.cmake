# The Swagger UI under /docs/: the pinned npm package swagger-ui-dist (lock file in
# src/interfaces/http/openapi/swagger_ui, installed by the build with `npm ci
# --ignore-scripts`, so no package script runs) and our initialiser page, compressed with
# Brotli by tools/embed_static.cpp and compiled into radu_interfaces.

pkg_check_modules(RADU_BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
find_program(RADU_NPM npm REQUIRED)

set(RADU_SWAGGER_SOURCE "${PROJECT_SOURCE_DIR}/src/interfaces/http/openapi/swagger_ui")
set(RADU_SWAGGER_NODE "${CMAKE_BINARY_DIR}/swagger_ui_node")
set(RADU_SWAGGER_DIST "${RADU_SWAGGER_NODE}/node_modules/swagger-ui-dist")
set(RADU_SWAGGER_DIST_FILES swagger-ui.css swagger-ui-bundle.js swagger-ui-standalone-preset.js
                            index.css favicon-16x16.png favicon-32x32.png)
set(RADU_SWAGGER_DIST_PATHS)
foreach(f IN LISTS RADU_SWAGGER_DIST_FILES)
  list(APPEND RADU_SWAGGER_DIST_PATHS "${RADU_SWAGGER_DIST}/${f}")
endforeach()

add_custom_command(
  OUTPUT "${RADU_SWAGGER_NODE}/installed.stamp"
  BYPRODUCTS ${RADU_SWAGGER_DIST_PATHS}
  COMMAND ${CMAKE_COMMAND} -E make_directory "${RADU_SWAGGER_NODE}"
  COMMAND ${CMAKE_COMMAND} -E copy "${RADU_SWAGGER_SOURCE}/package.json"
          "${RADU_SWAGGER_SOURCE}/package-lock.json" "${RADU_SWAGGER_NODE}/"
  COMMAND ${RADU_NPM} ci --ignore-scripts --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch "${RADU_SWAGGER_NODE}/installed.stamp"
  WORKING_DIRECTORY "${RADU_SWAGGER_NODE}"
  DEPENDS "${RADU_SWAGGER_SOURCE}/package.json" "${RADU_SWAGGER_SOURCE}/package-lock.json"
  COMMENT "Installing swagger-ui-dist (npm ci)"
  VERBATIM)

add_executable(radu_embed_static "${PROJECT_SOURCE_DIR}/tools/embed_static.cpp")
target_link_libraries(radu_embed_static PRIVATE PkgConfig::RADU_BROTLI)
target_include_directories(radu_embed_static PRIVATE "${PROJECT_SOURCE_DIR}")

set(RADU_SWAGGER_ARGS "index.html=${RADU_SWAGGER_SOURCE}/index.html"
                      "swagger-initializer.js=${RADU_SWAGGER_SOURCE}/swagger-initializer.js")
foreach(f IN LISTS RADU_SWAGGER_DIST_FILES)
  list(APPEND RADU_SWAGGER_ARGS "${f}=${RADU_SWAGGER_DIST}/${f}")
endforeach()
set(RADU_SWAGGER_CPP "${CMAKE_BINARY_DIR}/generated/swagger_ui_assets.cpp")
add_custom_command(
  OUTPUT "${RADU_SWAGGER_CPP}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/generated"
  COMMAND radu_embed_static "${RADU_SWAGGER_CPP}" ${RADU_SWAGGER_ARGS}
  DEPENDS radu_embed_static "${RADU_SWAGGER_NODE}/installed.stamp" "${RADU_SWAGGER_SOURCE}/index.html"
          "${RADU_SWAGGER_SOURCE}/swagger-initializer.js"
  COMMENT "Compressing the Swagger UI files"
  VERBATIM)
target_sources(radu_interfaces PRIVATE "${RADU_SWAGGER_CPP}")
# Plain data: no precompiled header.
set_source_files_properties("${RADU_SWAGGER_CPP}" PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
target_link_libraries(radu_interfaces PUBLIC PkgConfig::RADU_BROTLI)
