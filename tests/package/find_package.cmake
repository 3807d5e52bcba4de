# cmake -D SOURCE_DIR=... -D WORK_DIR=... -D STAGE=... -D GENERATOR=... -D CXX=...
#       -D CXX_FLAGS=... -D LINK_FLAGS=... -D BUILD_TYPE=... -D CAPSIFT=<exe>
#       -D INPUT=... -D TRACK=... -D EXPECTED=<file> -P find_package.cmake
# Configures and builds the consumer project against the package in STAGE
# alone, runs it, and checks what it printed and the .sup it wrote.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -D CMAKE_PREFIX_PATH=${STAGE} -D CMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -D CMAKE_CXX_COMPILER=${CXX} -D CMAKE_CXX_FLAGS=${CXX_FLAGS}
    -D CMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS} -D CMAKE_BUILD_TYPE=${BUILD_TYPE}
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build COMMAND_ERROR_IS_FATAL ANY)

file(GLOB consumer LIST_DIRECTORIES false ${WORK_DIR}/build/capsift_consumer
  ${WORK_DIR}/build/*/capsift_consumer)
execute_process(COMMAND ${consumer} ${INPUT} ${TRACK} ${WORK_DIR}/consumer.sup
  OUTPUT_VARIABLE out COMMAND_ERROR_IS_FATAL ANY)
file(READ ${EXPECTED} expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the consumer printed\n${out}\nexpected\n${expected}")
endif()

execute_process(COMMAND ${CAPSIFT} extract ${INPUT} -t ${TRACK} -o ${WORK_DIR}/capsift.sup
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/consumer.sup
  ${WORK_DIR}/capsift.sup RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "the consumer's .sup differs from what `capsift extract -t ${TRACK}` wrote")
endif()
