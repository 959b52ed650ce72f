# The compiler settings of every target of the project: C++17 without
# extensions, a release build unless asked otherwise, warnings on. Included by
# the top-level project and by tools/data/ when that is built on its own.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()
add_compile_options(-Wall -Wextra)
