# The sampler's tests beyond test_sampler, included from tests/CMakeLists.txt.

# The same tests against the generic kernels alone, the ones built where
# there are no x86 vector extensions: the sampler compiled once more with
# ISOFOUNTAIN_GENERIC_SAMPLER, with the particle system and nothing else.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$" AND NOT ISOFOUNTAIN_GENERIC_SAMPLER)
  add_executable(test_sampler_generic test_sampler.cxx
    ${PROJECT_SOURCE_DIR}/src/field/fieldSampler.cxx ${PROJECT_SOURCE_DIR}/src/field/threadCrew.cxx
    ${PROJECT_SOURCE_DIR}/src/field/recordField.cxx ${PROJECT_SOURCE_DIR}/src/field/isovalueBounds.cxx
    ${PROJECT_SOURCE_DIR}/src/field/autoIsovalue.cxx ${PROJECT_SOURCE_DIR}/src/base/consoleLines.cxx
    ${PROJECT_SOURCE_DIR}/src/fountain/partSys.cxx
    ${PROJECT_SOURCE_DIR}/src/fountain/particleSeed.cxx
    ${PROJECT_SOURCE_DIR}/src/fountain/particleDrawing.cxx)
  target_compile_definitions(test_sampler_generic PRIVATE ISOFOUNTAIN_GENERIC_SAMPLER)
  target_include_directories(test_sampler_generic PRIVATE ${PROJECT_SOURCE_DIR}/src
)
  target_include_directories(test_sampler_generic SYSTEM PRIVATE ${FLTK_INCLUDE_DIR})
  target_link_libraries(test_sampler_generic PRIVATE
    OpenGL::GL Threads::Threads GTest::gtest GTest::gtest_main)
  isofountain_discover_tests(test_sampler_generic TEST_PREFIX "Generic." LABELS unit)
endif()

# The sampler compiled for arm64, where Debian's cross compiler is installed
# (g++-aarch64-linux-gnu): it must build without x86 and without warnings.
find_program(ISOFOUNTAIN_ARM64_CXX aarch64-linux-gnu-g++)
if(ISOFOUNTAIN_ARM64_CXX)
  add_test(NAME SamplerCompilesForArm64
    COMMAND ${ISOFOUNTAIN_ARM64_CXX} -std=c++17 -O3 -Wall -Wextra -Wshadow -Wconversion -Werror
      -ffp-contract=off
      -I${PROJECT_SOURCE_DIR}/src -c ${PROJECT_SOURCE_DIR}/src/field/fieldSampler.cxx
      -o ${CMAKE_CURRENT_BINARY_DIR}/fieldSampler-arm64.o)
  isofountain_label_test(SamplerCompilesForArm64 unit)
endif()

# A sampling that fails on a helper thread or on the caller: the sampler
# compiled once more with faults that the tests inject
# (ISOFOUNTAIN_SAMPLER_FAULTS), linked ahead of the program's units, so that
# the view and the batch run extract through it.
isofountain_test(test_sampling_failure test_sampling_failure.cxx
  ${PROJECT_SOURCE_DIR}/src/field/fieldSampler.cxx LABELS gui)
target_compile_definitions(test_sampling_failure PRIVATE ISOFOUNTAIN_SAMPLER_FAULTS)
