# The installed package, tried the way users try it: install this build into
# a staging directory under the build tree, then build tests/consumer/ against
# it with find_package (capsift::capsift, capsift::capsift_static, and
# capsift::ocr where it is built), and the same programs with plain
# pkg-config flags. Each core consumer lists the tracks of a sample and
# extracts one; its output must match capsift_consumer_expected and its .sup
# what `capsift extract -t` writes. The ocr consumer needs no model.
if(NOT CAPSIFT_INSTALL)
  return()
endif()

set(capsift_package_dir ${PROJECT_BINARY_DIR}/package)
set(capsift_stage ${capsift_package_dir}/stage)
set(capsift_consumer_input ${PROJECT_SOURCE_DIR}/testdata/mkv/i_subtitles_only.mks)
set(capsift_consumer_track 2)
set(capsift_consumer_expected ${capsift_package_dir}/consumer_expected.txt)
file(WRITE ${capsift_consumer_expected} "capsift ${PROJECT_VERSION}
tracks 2
track 1 en
track 2 de
display sets 27
")

if(TARGET capsift_ocr)
  set(capsift_ocr_consumer_expected ${capsift_package_dir}/ocr_consumer_expected.txt)
  file(WRITE ${capsift_ocr_consumer_expected} "capsift ${PROJECT_VERSION}
en eng
ger deu
pt-BR por
zh-TW chi_tra
1
00:00:01,000 --> 00:00:02,500
Hello

")
endif()

# A consumer links libraries built with this build's sanitizer options, so
# it compiles and links with them as well.
get_property(capsift_package_compile DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY COMPILE_OPTIONS)
get_property(capsift_package_link DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY LINK_OPTIONS)
list(JOIN capsift_package_compile " " capsift_package_compile)
list(JOIN capsift_package_link " " capsift_package_link)
set(capsift_package_cxx_flags "${CMAKE_CXX_FLAGS} ${capsift_package_compile}")

add_test(NAME package.install
  COMMAND ${CMAKE_COMMAND} -D BUILD_DIR=${PROJECT_BINARY_DIR} -D STAGE=${capsift_stage}
          -D CONFIG=$<CONFIG> -P ${CMAKE_CURRENT_SOURCE_DIR}/package/install.cmake)
set_tests_properties(package.install PROPERTIES FIXTURES_SETUP capsift_staged)

add_test(NAME package.docs
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/package/docs.sh ${capsift_stage} ${CMAKE_INSTALL_DATADIR}
          ${CMAKE_INSTALL_MANDIR})
set_tests_properties(package.docs PROPERTIES FIXTURES_REQUIRED capsift_staged)

set(capsift_find_package_args
  -D SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/consumer
  -D STAGE=${capsift_stage}
  -D GENERATOR=${CMAKE_GENERATOR}
  -D CXX=${CMAKE_CXX_COMPILER}
  -D CXX_FLAGS=${capsift_package_cxx_flags}
  -D LINK_FLAGS=${capsift_package_link}
  -D BUILD_TYPE=${CMAKE_BUILD_TYPE})
add_test(NAME package.find_package
  COMMAND ${CMAKE_COMMAND} ${capsift_find_package_args}
          -D WORK_DIR=${capsift_package_dir}/find_package
          -D CAPSIFT=$<TARGET_FILE:capsift>
          -D INPUT=${capsift_consumer_input}
          -D TRACK=${capsift_consumer_track}
          -D EXPECTED=${capsift_consumer_expected}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/package/find_package.cmake)
set_tests_properties(package.find_package PROPERTIES FIXTURES_REQUIRED capsift_staged)

if(TARGET capsift_ocr)
  add_test(NAME package.find_package_ocr
    COMMAND ${CMAKE_COMMAND} ${capsift_find_package_args}
            -D WORK_DIR=${capsift_package_dir}/find_package_ocr
            -D OCR=ON
            -D EXPECTED=${capsift_ocr_consumer_expected}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/package/find_package.cmake)
  set_tests_properties(package.find_package_ocr PROPERTIES FIXTURES_REQUIRED capsift_staged)
else()
  add_test(NAME package.find_package_ocr
    COMMAND ${CMAKE_COMMAND} -E echo
            "Skipped: capsift is built without OCR (CAPSIFT_OCR=OFF), so capsift::ocr is not installed")
  set_tests_properties(package.find_package_ocr PROPERTIES SKIP_REGULAR_EXPRESSION "^Skipped:")
endif()

add_test(NAME package.pkg_config
  COMMAND ${CMAKE_COMMAND} -E env
          CXX=${CMAKE_CXX_COMPILER}
          CXXFLAGS=${capsift_package_cxx_flags}
          LDFLAGS=${capsift_package_link}
          PKG_CONFIG_PATH=${capsift_stage}/${CMAKE_INSTALL_LIBDIR}/pkgconfig
          sh ${CMAKE_CURRENT_SOURCE_DIR}/package/pkg_config.sh
          ${CMAKE_CURRENT_SOURCE_DIR}/consumer ${capsift_package_dir}/pkg_config
          $<TARGET_FILE:capsift> ${capsift_consumer_input} ${capsift_consumer_track}
          ${capsift_consumer_expected} ${capsift_soversion} ${capsift_ocr_consumer_expected})
set_tests_properties(package.pkg_config PROPERTIES FIXTURES_REQUIRED capsift_staged
  SKIP_RETURN_CODE 77)
