# SPDX-License-Identifier: GPL-3.0-or-later
# The direct central-directory reader's fuzz target, and the replay of its corpus in the
# normal test run (any compiler).
option(QM_FUZZ_CENTRAL_DIRECTORY "Build fuzz_central_directory with libFuzzer (clang)" OFF)
if(QM_FUZZ_CENTRAL_DIRECTORY)
    # Coverage for the library the target drives, not only for the target itself.
    target_compile_options(quillmark_core PRIVATE -fsanitize=fuzzer-no-link)
    add_executable(fuzz_central_directory ${CMAKE_CURRENT_LIST_DIR}/fuzz_central_directory.cpp)
    target_compile_options(fuzz_central_directory PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_central_directory PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_central_directory PRIVATE quillmark_core)
    target_include_directories(fuzz_central_directory PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
if(QM_BUILD_TESTS)
    add_executable(replay_central_directory ${CMAKE_CURRENT_LIST_DIR}/fuzz_central_directory.cpp)
    target_compile_definitions(replay_central_directory PRIVATE QM_FUZZ_REPLAY)
    target_link_libraries(replay_central_directory PRIVATE quillmark_core)
    target_include_directories(replay_central_directory PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    add_test(NAME CentralDirectoryCorpus
             COMMAND replay_central_directory ${CMAKE_CURRENT_LIST_DIR}/corpus/central_directory)
endif()
