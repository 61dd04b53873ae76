# nlohmann_json is header-only and the same for every target, but its headers
# sit in the build machine's /usr/include beside glibc's, which must not reach
# a mingw-w64 compile. The build tree gets an include folder of its own that
# holds only a link to them.
find_path(ZIMBREL_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(zimbrel_json_dir ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${zimbrel_json_dir})
file(CREATE_LINK ${ZIMBREL_JSON_INCLUDE}/nlohmann ${zimbrel_json_dir}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${zimbrel_json_dir})
