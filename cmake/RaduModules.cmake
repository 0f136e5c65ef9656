# Helpers that turn a source folder into a library and a test folder into a
# GoogleTest executable. Sources are globbed (CONFIGURE_DEPENDS), so adding a file
# needs no edit here; every module lists the modules it depends on.

# Every .cpp below <root>/<dir> for each of DIRS, less those below <root>/<dir> for
# each of EXCLUDE.
function(radu_glob out root)
  cmake_parse_arguments(G "" "" "DIRS;EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS G_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${root}/${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  foreach(dir IN LISTS G_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${root}/${dir}/")
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# radu_unity(<target> <batch size>)
# With RADU_UNITY on, the target's sources compile in batches of that many, each batch
# one translation unit: the headers and the template instantiations the files share
# (Asio/Beast coroutine frames, JSON record readers and writers) are compiled once per
# batch instead of once per file. A file that cannot share a unit with its neighbours
# sets SKIP_UNITY_BUILD_INCLUSION.
function(radu_unity target batch)
  if(RADU_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                          UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
endfunction()

# radu_use_pch(<target> <header>...)
# Every target that asks for the same header set shares one precompiled header,
# built once by an anchor object library: an Asio/Beast PCH is a quarter of a
# gigabyte in the sanitizer build, and one copy per target filled small disks.
function(radu_use_pch target)
  string(SHA1 key "${ARGN}")
  string(SUBSTRING "${key}" 0 8 key)
  set(owner radu_pch_${key})
  if(NOT TARGET ${owner})
    add_library(${owner} OBJECT "${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp")
    target_link_libraries(${owner} PRIVATE radu_options Boost::headers)
    target_precompile_headers(${owner} PRIVATE ${ARGN})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# radu_module(<name> DIRS <dir>... [EXCLUDE <dir>...] [DEPS <target>...] [PCH <header>...]
#             [LAYER_DEPS <row>...])
# Builds the static library radu_<name> from every .cpp below the given folders
# (relative to src/). A folder without sources yet gives an INTERFACE library.
# LAYER_DEPS are rows of the layer table that are folders of this library (declared with
# radu_layer_row): its row links them, the build has nothing to link.
function(radu_module name)
  cmake_parse_arguments(M "" "" "DIRS;EXCLUDE;DEPS;PCH;LAYER_DEPS" ${ARGN})
  radu_glob(sources "${PROJECT_SOURCE_DIR}/src" DIRS ${M_DIRS} EXCLUDE ${M_EXCLUDE})
  set(target radu_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC radu_options ${M_DEPS})
    # Optimised code makes the copies of shared template code in every unit dear:
    # the Release build takes four times the files a batch.
    if(CMAKE_BUILD_TYPE STREQUAL "Release")
      radu_unity(${target} ${RADU_UNITY_RELEASE_BATCH})
    else()
      radu_unity(${target} ${RADU_UNITY_BATCH})
    endif()
    if(M_PCH AND RADU_PCH)
      radu_use_pch(${target} ${M_PCH})
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE radu_options ${M_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY RADU_MODULES ${target})
  list(TRANSFORM M_DIRS PREPEND "src/")
  list(TRANSFORM M_EXCLUDE PREPEND "src/")
  radu_layer_row(${target} DIRS ${M_DIRS} EXCLUDE ${M_EXCLUDE} DEPS ${M_DEPS} ${M_LAYER_DEPS})
endfunction()

# radu_layer_row(<name> [DIRS <dir>...] [EXCLUDE <dir>...] [DEPS <target>...]
#                [ONLY <row>...] [HEADERS <header>...] [NAMES <word>...])
# One row of the layer table (radu_write_layer_table): a library or a front door, its
# folders relative to the project root, the folders cut out of them and the project
# libraries it links (the radu_* names; every row is named so). radu_module writes the
# rows of src/; the front doors (apps/, desktop/, bench/) declare theirs beside them.
# A folder of a library may have a row of its own (a longer folder claims its files).
# ONLY seals the row: its headers are for itself and the rows named alone. HEADERS are
# outside headers it owns (<sqlite3.h>), held to the same rule; NAMES are its own words,
# which a row that may not use it may not write either.
function(radu_layer_row name)
  cmake_parse_arguments(R "" "" "DIRS;EXCLUDE;DEPS;ONLY;HEADERS;NAMES" ${ARGN})
  set(row "${name}|${R_DIRS}|${R_EXCLUDE}|")
  foreach(dep IN LISTS R_DEPS)
    if(dep MATCHES "^radu_")
      string(APPEND row "${dep};")
    endif()
  endforeach()
  if(R_ONLY OR R_HEADERS OR R_NAMES)
    string(APPEND row "|${R_ONLY}|${R_HEADERS}|${R_NAMES}")
  endif()
  set_property(GLOBAL APPEND_STRING PROPERTY RADU_LAYER_TABLE "${row}\n")
endfunction()

# radu_layer_fence(<name> DIRS <dir>... APART <dir>...)
# A fence inside the rows: no file below DIRS (relative to the project root) may include a
# header below any APART folder, whatever the rows allow. Written as "!<name>|DIRS|APART".
function(radu_layer_fence name)
  cmake_parse_arguments(F "" "" "DIRS;APART" ${ARGN})
  set_property(GLOBAL APPEND_STRING PROPERTY RADU_LAYER_TABLE "!${name}|${F_DIRS}|${F_APART}\n")
endfunction()

# radu_write_layer_table(<file>)
# Writes the table of which library may include which: one line a library or front door,
# its folders, the folders cut out of them, and the libraries it links. A file of a row's
# folders may include headers of its own row and of every row its row links, directly or
# through another; scripts/include_check.py reads the table and fails on any other include.
function(radu_write_layer_table file)
  get_property(table GLOBAL PROPERTY RADU_LAYER_TABLE)
  file(WRITE "${file}" "# library|folders|excluded folders|linked libraries\n"
                      "# !fence|folders|folders they may not include\n${table}")
endfunction()

# radu_tests(<name> DIRS <dir>... [EXCLUDE <dir>...] DEPS <target>... [PCH <header>...])
# Builds test_<name> from every .cpp below tests/<dir> and registers its tests
# with CTest. Nothing is built when the folders hold no source yet.
function(radu_tests name)
  if(NOT RADU_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "DIRS;EXCLUDE;DEPS;PCH" ${ARGN})
  radu_glob(sources "${PROJECT_SOURCE_DIR}/tests" DIRS ${T_DIRS} EXCLUDE ${T_EXCLUDE})
  if(NOT sources)
    return()
  endif()
  set(target test_${name})
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE ${T_DEPS} radu_test_support
                        GTest::gmock GTest::gtest_main)
  if(T_PCH AND RADU_PCH)
    radu_use_pch(${target} ${T_PCH})
  endif()
  # Linked as a fixed-address executable: a position-independent one applies all its
  # relative relocations at every start (12 million in the sanitizer build of
  # test_interfaces, mostly pointers in the sanitizers' check data), seconds of CPU
  # for each test process.
  target_link_options(${target} PRIVATE -no-pie)
  radu_unity(${target} ${RADU_UNITY_BATCH})
  radu_add_test_shards(${target})
endfunction()

# radu_add_test_shards(<test executable>)
# Registers the executable's tests with CTest as RADU_TEST_SHARDS CTest tests, each one
# process running its share of the tests (gtest sharding: GTEST_TOTAL_SHARDS and
# GTEST_SHARD_INDEX). A sanitizer test process costs seconds of CPU before its first
# test, so one process per test cost more than the tests themselves. A failing shard's
# log names the failed tests at its end. With RADU_TEST_SHARDS 0 every test is a CTest
# test of its own (one process each), for `ctest -R <Suite>.<Test>`.
function(radu_add_test_shards target)
  set(env "RADU_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(RADU_TEST_SHARDS EQUAL 0)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES ENVIRONMENT "${env}")
    return()
  endif()
  math(EXPR last "${RADU_TEST_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(name ${target}.${number}of${RADU_TEST_SHARDS})
    add_test(NAME ${name} COMMAND ${target})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900 ENVIRONMENT
      "${env};GTEST_TOTAL_SHARDS=${RADU_TEST_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()
