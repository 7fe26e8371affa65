# `belge`: the API reference from the installed headers, with Doxygen, in
# <build>/api/html. Configured whether or not Doxygen is there; the target exists
# only when it is.
set(zelmun_belge_cikti ${PROJECT_BINARY_DIR}/api)
set(zelmun_belge_uretilen ${ZELMUN_SDK_URETILEN}/zelmun/sdk)
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  add_custom_target(belge
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${zelmun_belge_cikti}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zelmun_belge_cikti}
    COMMAND Doxygen::doxygen ${PROJECT_BINARY_DIR}/Doxyfile
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    COMMENT "API reference in ${zelmun_belge_cikti}/html"
    VERBATIM)
endif()
