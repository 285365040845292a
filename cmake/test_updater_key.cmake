# Test builds sign their update packages with a key pair of their own, made once in the build
# directory by Debian's minisign (no password). The build carries its public key; the tests
# sign with the secret one.
find_program(PLENVAK_MINISIGN minisign)
if(NOT PLENVAK_MINISIGN)
  message(FATAL_ERROR "minisign is needed to make the test build's update key (apt-get install minisign)")
endif()
set(PLENVAK_TEST_KEY_DIR ${CMAKE_BINARY_DIR}/updater-key)
if(NOT EXISTS ${PLENVAK_TEST_KEY_DIR}/key.pub OR NOT EXISTS ${PLENVAK_TEST_KEY_DIR}/key.sec)
  file(MAKE_DIRECTORY ${PLENVAK_TEST_KEY_DIR})
  execute_process(COMMAND ${PLENVAK_MINISIGN} -G -f -W -p key.pub -s key.sec
                  WORKING_DIRECTORY ${PLENVAK_TEST_KEY_DIR}
                  RESULT_VARIABLE key_rc OUTPUT_QUIET ERROR_VARIABLE key_err)
  if(NOT key_rc EQUAL 0)
    message(FATAL_ERROR "minisign could not make the test key: ${key_err}")
  endif()
endif()
execute_process(COMMAND base64 -w0 ${PLENVAK_TEST_KEY_DIR}/key.pub
                OUTPUT_VARIABLE PLENVAK_TEST_PUBKEY RESULT_VARIABLE b64_rc)
if(NOT b64_rc EQUAL 0 OR PLENVAK_TEST_PUBKEY STREQUAL "")
  message(FATAL_ERROR "cannot read ${PLENVAK_TEST_KEY_DIR}/key.pub")
endif()
# Shadows the cache's placeholder for this build only.
set(PLENVAK_UPDATER_PUBKEY ${PLENVAK_TEST_PUBKEY})
