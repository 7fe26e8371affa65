# zelmun_pkg_config(NAME DESCRIPTION REQUIRES SHARED_DEFINE): writes and installs
# NAME.pc for the library target NAME. The file finds its prefix from where it lies,
# so the installed tree can be moved (an unpacked archive, a --prefix given at install
# time) and still work.
function(zelmun_pkg_config ad aciklama gerekli paylasimli_tanim)
  cmake_path(RELATIVE_PATH CMAKE_INSTALL_PREFIX BASE_DIRECTORY ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
    OUTPUT_VARIABLE zelmun_pc_onek)
  cmake_path(RELATIVE_PATH CMAKE_INSTALL_FULL_LIBDIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
    OUTPUT_VARIABLE zelmun_pc_libdir)
  cmake_path(RELATIVE_PATH CMAKE_INSTALL_FULL_INCLUDEDIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
    OUTPUT_VARIABLE zelmun_pc_includedir)
  set(zelmun_pc_ad ${ad})
  set(zelmun_pc_aciklama ${aciklama})
  set(zelmun_pc_gerekli ${gerekli})
  if(BUILD_SHARED_LIBS)
    set(zelmun_pc_cflags " -D${paylasimli_tanim}")
    set(zelmun_pc_libs "")
    set(zelmun_pc_libs_private "-pthread")
  else()
    # A static library's own dependencies go on the user's link line.
    set(zelmun_pc_cflags "")
    set(zelmun_pc_libs " -pthread")
    set(zelmun_pc_libs_private "")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/zelmun.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${ad}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${ad}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
