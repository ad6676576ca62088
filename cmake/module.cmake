# The plug-in module inside its VST 3 bundle.
set(QZ_BUNDLE ${CMAKE_BINARY_DIR}/VarnossQZ.vst3)
qz_sources(QZ_ENTRY_SOURCES core/module)
add_library(VarnossQZ MODULE ${QZ_ENTRY_SOURCES})
target_link_libraries(VarnossQZ PRIVATE qz_plugin)
set_target_properties(VarnossQZ PROPERTIES
  PREFIX ""
  SUFFIX ${QZ_MODULE_SUFFIX}
  LIBRARY_OUTPUT_DIRECTORY ${QZ_BUNDLE}/Contents/${QZ_ARCH_DIR}
  RUNTIME_OUTPUT_DIRECTORY ${QZ_BUNDLE}/Contents/${QZ_ARCH_DIR})
if(WIN32)
  target_sources(VarnossQZ PRIVATE ${QZ_ROOT}/core/module/VarnossQZ.def)
else()
  target_link_options(VarnossQZ PRIVATE
    -Wl,--version-script=${QZ_ROOT}/core/module/exports.map -Wl,--no-undefined)
endif()
add_custom_command(TARGET VarnossQZ POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QZ_BUNDLE}/Contents/Resources
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${QZ_ROOT}/resources ${QZ_BUNDLE}/Contents/Resources)
# The page is copied on every build as well, so a change to resources/ alone reaches the bundle.
add_custom_target(qz_resources ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QZ_BUNDLE}/Contents/Resources
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${QZ_ROOT}/resources ${QZ_BUNDLE}/Contents/Resources)
add_dependencies(VarnossQZ qz_resources)
