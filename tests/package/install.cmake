# cmake -D BUILD_DIR=... -D STAGE=... [-D CONFIG=...] -P install.cmake
# Installs the build into an empty STAGE, so a file the install rules no
# longer put there cannot linger and hide the gap.
file(REMOVE_RECURSE ${STAGE})
set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE} ${config_args}
  COMMAND_ERROR_IS_FATAL ANY)
