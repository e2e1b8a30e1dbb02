# The window's tests built for Windows (included by cmake/Windows.cmake with TZ_WINDOW and
# TZ_TESTS), run under Wine by ctest's windows. area (cmake/WindowsBeside.cmake).
