# Tests of the packages, the provisioning tool and the TLS set-up.

# The Debian packages: cpack -G DEB into a temporary folder, then their files,
# scripts and dependencies (about 20 s; skipped without dpkg-dev).
add_test(NAME packaging_debs
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/packaging/packages_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(packaging_debs PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)

# The guide's server set-up run as written against the installed packages,
# in a throw-away overlay of this machine (about 30 s; skipped without root).
# Once, in the plain build: the sanitizer build's packages are the same files.
if(NOT VORLESK_SANITIZE)
  add_test(NAME packaging_guide
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/packaging/guide_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(packaging_guide PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()

# tst_provision (registered with the other tests/**/tst_*.cpp) runs the tool.
if(TARGET tst_provision)
  target_compile_definitions(tst_provision PRIVATE
    VORLESK_PROVISION_TOOL="$<TARGET_FILE:vorlesk-provision>")
  add_dependencies(tst_provision vorlesk-provision)
endif()

# tst_tls: nginx (from the shipped example) in front of vorlesk-server; it
# skips itself when nginx, openssl or the server is missing.
if(TARGET tst_tls)
  if(TARGET vorlesk-server AND TARGET vorlesk-admin)
    target_compile_definitions(tst_tls PRIVATE
      VORLESK_SERVER_BINARY="$<TARGET_FILE:vorlesk-server>"
      VORLESK_ADMIN_BINARY="$<TARGET_FILE:vorlesk-admin>")
    add_dependencies(tst_tls vorlesk-server vorlesk-admin)
  else()
    target_compile_definitions(tst_tls PRIVATE VORLESK_SERVER_BINARY="" VORLESK_ADMIN_BINARY="")
  endif()
  target_compile_definitions(tst_tls PRIVATE
    VORLESK_NGINX_EXAMPLE="${CMAKE_SOURCE_DIR}/packaging/nginx/nginx-vorlesk.conf")
endif()
