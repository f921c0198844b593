# Installation: the deliverables where a Linux integrator looks for them.
#   lib/                 payvantor_tls.so, the display plug-ins, tamsoecr.so and
#                        the 1C add-in libTamsoecrAT.so
#   lib/pkgconfig/       payvantor_tls.pc, tamsoecr.pc
#   include/             payvantor.h (with the calling-convention header it
#                        includes, platform/pv_callconv.h) and tamsoecr.h
#   bin/                 kassomat, tillbridge (which loads payvantor_tls.so from
#                        its own directory: a link to the library stands beside it)
#   share/payvantor/     the sample "payvantor.cfg" and the sample for a real
#                        pin pad and host, "payvantor-real.cfg.sample",
#                        the TLS configuration "ssl.cfg.sample"
#   share/tamsoecr/      the sample "setup.txt"
# Included once every component has defined its targets; a deliverable that
# this tree does not build is left out. The target "deliverables" builds what
# is installed and nothing else (no tests, simulators or benchmarks), so that
# "cmake --build <tree> --target deliverables" is enough before the install.
include(GNUInstallDirs)
add_custom_target(deliverables)

# Programs find the libraries of the prefix.
set(pv_install_rpath "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

foreach(lib payvantor_tls tamsoecr screenlet11 dialoglet TamsoecrAT)
  if(TARGET ${lib})
    install(TARGETS ${lib} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    add_dependencies(deliverables ${lib})
  endif()
endforeach()
foreach(prog kassomat tillbridge)
  if(TARGET ${prog})
    set_target_properties(${prog} PROPERTIES INSTALL_RPATH "${pv_install_rpath}")
    install(TARGETS ${prog} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    add_dependencies(deliverables ${prog})
  endif()
endforeach()
if(TARGET tillbridge AND TARGET payvantor_tls)
  file(RELATIVE_PATH pv_lib_from_bin "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}/payvantor_tls.so")
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/payvantor_tls.so\")
    message(STATUS \"Installing: \${link}\")
    file(CREATE_LINK \"${pv_lib_from_bin}\" \"\${link}\" SYMBOLIC)
  ")
endif()

# Headers and a pkg-config file for each C library. The version is the one
# the library reports.
function(pv_install_pc name version description header)
  set(PV_PC_NAME ${name})
  set(PV_PC_VERSION ${version})
  set(PV_PC_DESCRIPTION "${description}")
  file(RELATIVE_PATH PV_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" PV_PC_TO_PREFIX "${PV_PC_TO_PREFIX}")
  set(PV_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(PV_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/pv_library.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endfunction()

if(TARGET payvantor_tls)
  file(STRINGS ${CMAKE_SOURCE_DIR}/payvantor/app/VantorVersionEmv.h pv_ver REGEX "VERSION = 0x[0-9A-Fa-f]+")
  string(REGEX REPLACE ".*0x([0-9A-Fa-f][0-9A-Fa-f])([0-9A-Fa-f][0-9A-Fa-f])([0-9A-Fa-f][0-9A-Fa-f])([0-9A-Fa-f][0-9A-Fa-f]).*"
         "\\1;\\2;\\3;\\4" pv_ver "${pv_ver}")
  set(pv_version)
  foreach(part ${pv_ver})
    math(EXPR part "0x${part}")
    list(APPEND pv_version ${part})
  endforeach()
  list(JOIN pv_version "." pv_version)
  pv_install_pc(payvantor_tls "${pv_version}" "Payment library: card payments on pin pads for cash registers"
                ${CMAKE_SOURCE_DIR}/payvantor/include/payvantor.h)
  install(FILES ${CMAKE_SOURCE_DIR}/platform/pv_callconv.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/platform)
  install(FILES ${CMAKE_SOURCE_DIR}/payvantor/res/payvantor.cfg ${CMAKE_SOURCE_DIR}/payvantor/res/payvantor-real.cfg.sample
          ${CMAKE_SOURCE_DIR}/payvantor/res/ssl.cfg.sample DESTINATION ${CMAKE_INSTALL_DATADIR}/payvantor)
endif()
if(TARGET tamsoecr)
  file(STRINGS ${CMAKE_SOURCE_DIR}/tamso/tcfg.cpp tamso_ver REGEX "kTamsoVersion = \"[0-9.]+\"")
  string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" tamso_ver "${tamso_ver}")
  pv_install_pc(tamsoecr "${tamso_ver}" "Tamso client library: the KOLVA functions for XML-speaking terminals"
                ${CMAKE_SOURCE_DIR}/tamso/tamsoecr.h)
  install(FILES ${CMAKE_SOURCE_DIR}/tamso/res/setup.txt.sample DESTINATION ${CMAKE_INSTALL_DATADIR}/tamsoecr)
endif()

# The installation into a temporary prefix (the tree must be built whole).
if(NOT PV_SANITIZE STREQUAL "tsan")
  set(pv_san_flags)
  if(PV_SANITIZE STREQUAL "asan")
    set(pv_san_flags "-fsanitize=address,undefined")
  endif()
  add_test(NAME install COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/tests/install_test.sh)
  set_tests_properties(install PROPERTIES ENVIRONMENT "BUILD=${CMAKE_BINARY_DIR};PV_SAN_FLAGS=${pv_san_flags}" TIMEOUT 120)
  # What the target "deliverables" builds (read from Ninja's graph).
  if(CMAKE_GENERATOR MATCHES "Ninja")
    add_test(NAME deliverables COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/tests/deliverables_test.sh)
    set_tests_properties(deliverables PROPERTIES ENVIRONMENT "BUILD=${CMAKE_BINARY_DIR}" TIMEOUT 60)
  endif()
endif()
