# Precompiled Qt and standard headers shared by the library, the runner and the tests.
function(cirrodesk_use_pch target)
  target_precompile_headers(${target} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/pch.h")
endfunction()
