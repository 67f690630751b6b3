# Cross build of quirepad.exe for 64-bit Windows with Debian's mingw-w64
# (the posix thread model, for std::thread and friends in the C++ library).
# The executables are linked statically so that they run alone, and ctest
# runs them under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUIREPAD_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUIREPAD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUIREPAD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUIREPAD_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUIREPAD_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# zlib as a static library, not its DLL import library.
set(ZLIB_USE_STATIC_LIBS ON)
set(ZLIB_LIBRARY /usr/${QUIREPAD_MINGW_TRIPLE}/lib/libz.a CACHE FILEPATH "")
set(ZLIB_INCLUDE_DIR /usr/${QUIREPAD_MINGW_TRIPLE}/include CACHE PATH "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(QUIREPAD_WINE NAMES wine wine64)
if(QUIREPAD_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUIREPAD_WINE})
endif()
