# Helpers that declare the libraries and programs of the tree.

# tarvex_add_layer(NAME AREAS area... [LINKS target...])
# One static library from every source below src/Tarvex/<AREA>/ of the given areas (globbed,
# so new files of an area need no build edit). LINKS are public: the layers below and the
# outside libraries whose headers the layer's headers include.
function(tarvex_add_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "AREAS;LINKS")
  set(sources)
  foreach(area IN LISTS arg_AREAS)
    file(GLOB_RECURSE area_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/Tarvex/${area}/*.cpp")
    if(NOT area_sources)
      message(FATAL_ERROR "${name}: area ${area} has no sources in src/Tarvex/${area}")
    endif()
    list(APPEND sources ${area_sources})
    set_property(GLOBAL PROPERTY TARVEX_LAYER_OF_${area} ${name})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/include")
  target_link_libraries(${name} PUBLIC ${arg_LINKS})
endfunction()

# tarvex_add_tool(NAME [SOURCES unit.cpp...] LINKS target...)
# The program NAME from src/velt/NAME.cpp. Its own algorithm units (SOURCES, beside the driver,
# named NAME...) form the library NAME_units, which the program and the unit tests link.
function(tarvex_add_tool name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINKS")
  add_executable(${name} "${name}.cpp")
  if(arg_SOURCES)
    add_library(${name}_units STATIC ${arg_SOURCES})
    target_include_directories(${name}_units PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${name}_units PUBLIC ${arg_LINKS})
    target_link_libraries(${name} PRIVATE ${name}_units)
    set_property(GLOBAL APPEND PROPERTY TARVEX_TOOL_UNITS ${name}_units)
  else()
    target_link_libraries(${name} PRIVATE ${arg_LINKS})
  endif()
  set_property(GLOBAL APPEND PROPERTY TARVEX_TOOLS ${name})
  install(TARGETS ${name} RUNTIME DESTINATION bin)
endfunction()
