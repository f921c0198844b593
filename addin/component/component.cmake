# The component frame (static library addin_component) and the add-in
# "libTamsoecrAT.so", which exports only the four component functions.
set(comp_dir ${CMAKE_CURRENT_LIST_DIR})
if(NOT TARGET addin_driver)
  return()
endif()

add_library(addin_component STATIC ${comp_dir}/CVariant.cpp ${comp_dir}/AddInTAMSOEcr.cpp)
target_link_libraries(addin_component PUBLIC addin_driver addin_frame pvplatform)

add_library(TamsoecrAT SHARED ${comp_dir}/AddInExports.cpp)
set_target_properties(TamsoecrAT PROPERTIES OUTPUT_NAME TamsoecrAT
  LINK_DEPENDS ${comp_dir}/TamsoecrAT.map)
target_link_libraries(TamsoecrAT PRIVATE addin_component)
target_link_options(TamsoecrAT PRIVATE -Wl,--version-script=${comp_dir}/TamsoecrAT.map)
pv_shared_options(TamsoecrAT)

# The component tests (addin/tests/addin_comp*_test.cpp, made by the add-in's
# test rule at the end of this directory) load the built libraries.
function(addin_component_test_wiring)
  file(GLOB comp_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/addin_comp*_test.cpp)
  foreach(t ${comp_tests})
    get_filename_component(stem ${t} NAME_WE)
    if(NOT TARGET ${stem})
      continue()
    endif()
    foreach(m TamsoecrAT kolva_standin tamsoecr)
      if(TARGET ${m})
        add_dependencies(${stem} ${m})
      endif()
    endforeach()
    if(TARGET pvtamsosim)
      target_compile_definitions(${stem} INTERFACE PV_HAVE_TAMSOSIM=1)
    endif()
    if(TARGET pvtamsotest)
      target_compile_definitions(${stem} INTERFACE PV_HAVE_TAMSOTEST=1)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL addin_component_test_wiring)
