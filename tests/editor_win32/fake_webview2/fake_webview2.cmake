# The stand-in WebView2 for the browser tests: one source, built as the loader DLL beside the
# browser test program and as a runtime DLL that the tests copy into a fake runtime folder.
set(QZ_FAKE_WEBVIEW2_SOURCE ${CMAKE_CURRENT_LIST_DIR}/fake_webview2.cpp)
set(QZ_EDITOR_WIN32_DIR ${CMAKE_BINARY_DIR}/tests/editor_win32)

foreach(fake IN ITEMS loader runtime)
  add_library(fake_webview2_${fake} SHARED ${QZ_FAKE_WEBVIEW2_SOURCE})
  target_include_directories(fake_webview2_${fake} PRIVATE ${QZ_ROOT})
  target_link_libraries(fake_webview2_${fake} PRIVATE ole32)
  set_target_properties(fake_webview2_${fake} PROPERTIES PREFIX "")
endforeach()
set_target_properties(fake_webview2_loader PROPERTIES
  OUTPUT_NAME WebView2Loader RUNTIME_OUTPUT_DIRECTORY ${QZ_EDITOR_WIN32_DIR})
set_target_properties(fake_webview2_runtime PROPERTIES
  OUTPUT_NAME EmbeddedBrowserWebView RUNTIME_OUTPUT_DIRECTORY ${QZ_EDITOR_WIN32_DIR}/fake_runtime)

# The test program lives beside its loader, apart from the other test programs.
set_target_properties(test_editor_win32 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QZ_EDITOR_WIN32_DIR})
add_dependencies(test_editor_win32 fake_webview2_loader fake_webview2_runtime)
