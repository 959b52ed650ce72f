# The layer's OpenGL half: what stands in for the OpenGL calls WebGL lacks
# (gl_layer.h). The web build compiles it over emscripten's emulation, and
# web_layer_test (tests/) over the real OpenGL and GLU.
set(WEB_GL_LAYER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/display_lists.cpp
    ${CMAKE_CURRENT_LIST_DIR}/batch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lighting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attributes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/textures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pass_through.cpp
    ${CMAKE_CURRENT_LIST_DIR}/matrix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mipmaps.cpp)
