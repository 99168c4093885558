# The throw-away Authenticode publishers of a Windows test build. Their certificates are made
# while the build is configured, once for the life of the build directory, because the build
# pins the SHA-256 of their public keys into the updater.

# The SHA-256 of a certificate's public key (its DER SubjectPublicKeyInfo), as the pinning
# build setting lists it; release engineers compute it the same way (README).
function(vantorix_certificate_key_sha256 certificate out)
  execute_process(
    COMMAND openssl x509 -in "${certificate}" -noout -pubkey
    COMMAND openssl pkey -pubin -outform DER
    COMMAND openssl dgst -sha256 -r
    OUTPUT_VARIABLE digest RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT digest MATCHES "^([0-9a-f]+) ")
    message(FATAL_ERROR "cannot compute the public-key SHA-256 of ${certificate}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# Makes the publisher's certificate in `directory` unless it is there, and returns its pin.
function(vantorix_test_publisher directory out_pin)
  if(NOT EXISTS "${directory}/code-signing.pem" OR NOT EXISTS "${directory}/code-signing.key")
    execute_process(COMMAND "${CMAKE_SOURCE_DIR}/tests/harness/make-test-code-signing-certificate" "${directory}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot make the test code-signing certificate in ${directory}")
    endif()
  endif()
  vantorix_certificate_key_sha256("${directory}/code-signing.pem" pin)
  set(${out_pin} "${pin}" PARENT_SCOPE)
endfunction()
