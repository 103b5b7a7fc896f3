# The service URL is compiled in. QUORVEL_URL from the environment wins, read
# both when configuring and on every build, so changing it rebuilds exactly the
# one translation unit that holds it.
set(QUORVEL_BUILTIN_URL "https://app.quorvel.nl")
set(QUORVEL_CONFIGURED_URL "$ENV{QUORVEL_URL}")
set(QUORVEL_SERVICE_URL_HEADER ${CMAKE_BINARY_DIR}/generated/quorvel/service_url_value.h)
add_custom_target(quorvel_service_url_value ALL
  COMMAND ${CMAKE_COMMAND}
          -DOUT=${QUORVEL_SERVICE_URL_HEADER}
          -DCONFIGURED=${QUORVEL_CONFIGURED_URL}
          -DBUILTIN=${QUORVEL_BUILTIN_URL}
          -P ${CMAKE_CURRENT_LIST_DIR}/WriteServiceUrl.cmake
  BYPRODUCTS ${QUORVEL_SERVICE_URL_HEADER}
  COMMENT "Service URL"
  VERBATIM)
# Write it once at configure time too, so the first build has it.
set(OUT ${QUORVEL_SERVICE_URL_HEADER})
set(CONFIGURED ${QUORVEL_CONFIGURED_URL})
set(BUILTIN ${QUORVEL_BUILTIN_URL})
include(${CMAKE_CURRENT_LIST_DIR}/WriteServiceUrl.cmake)
