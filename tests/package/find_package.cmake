# cmake -D SOURCE_DIR=... -D WORK_DIR=... -D STAGE=... -D GENERATOR=... -D CXX=...
#       -D CXX_FLAGS=... -D LINK_FLAGS=... -D BUILD_TYPE=... -D EXPECTED=<file>
#       [-D OCR=ON | -D CAPSIFT=<exe> -D INPUT=... -D TRACK=...] -P find_package.cmake
# Configures and builds the consumer project against the package in STAGE
# alone, runs its programs and checks what each printed: without OCR, the
# program linked with capsift::capsift and the one linked with
# capsift::capsift_static, each extracting TRACK of INPUT to a .sup that must
# be what `capsift extract -t` writes; with OCR, the program of capsift::ocr.
file(REMOVE_RECURSE ${WORK_DIR})
if(OCR)
  set(programs capsift_ocr_consumer)
else()
  set(OCR OFF)
  set(programs capsift_consumer capsift_consumer_static)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -D CMAKE_PREFIX_PATH=${STAGE} -D CMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -D CMAKE_CXX_COMPILER=${CXX} -D CMAKE_CXX_FLAGS=${CXX_FLAGS}
    -D CMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS} -D CMAKE_BUILD_TYPE=${BUILD_TYPE}
    -D CAPSIFT_CONSUMER_OCR=${OCR}
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build COMMAND_ERROR_IS_FATAL ANY)

if(NOT OCR)
  execute_process(COMMAND ${CAPSIFT} extract ${INPUT} -t ${TRACK} -o ${WORK_DIR}/capsift.sup
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
file(READ ${EXPECTED} expected)
foreach(name ${programs})
  file(GLOB program LIST_DIRECTORIES false ${WORK_DIR}/build/${name} ${WORK_DIR}/build/*/${name})
  if(NOT program)
    message(FATAL_ERROR "the consumer project built no ${name}")
  endif()
  set(args)
  if(NOT OCR)
    set(args ${INPUT} ${TRACK} ${WORK_DIR}/${name}.sup)
  endif()
  execute_process(COMMAND ${program} ${args} OUTPUT_VARIABLE out COMMAND_ERROR_IS_FATAL ANY)
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "${name} printed\n${out}\nexpected\n${expected}")
  endif()
  if(NOT OCR)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/${name}.sup
      ${WORK_DIR}/capsift.sup RESULT_VARIABLE differ)
    if(differ)
      message(FATAL_ERROR "${name}'s .sup differs from what `capsift extract -t ${TRACK}` wrote")
    endif()
  endif()
endforeach()
