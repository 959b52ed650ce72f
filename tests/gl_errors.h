#pragma once

// The tests' check that OpenGL recorded no error.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

// Fails the test when OpenGL recorded an error since it was last asked,
// naming it and what was drawn; every drawing test asks after what it drew.
inline void expect_no_gl_error(const char* after)
{
    const GLenum error = glGetError();
    EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR))
        << "after " << after << ": " << reinterpret_cast<const char*>(gluErrorString(error));
}
