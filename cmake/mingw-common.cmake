# Shared part of the two MinGW-w64 toolchain files. Expects ZANTRO_TRIPLET.
set(CMAKE_C_COMPILER   ${ZANTRO_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZANTRO_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${ZANTRO_TRIPLET}-windres)
set(CMAKE_AR           /usr/bin/${ZANTRO_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${ZANTRO_TRIPLET}-ranlib CACHE FILEPATH "")
set(ZANTRO_OBJDUMP     /usr/bin/${ZANTRO_TRIPLET}-objdump CACHE FILEPATH "objdump of the target toolchain")

set(CMAKE_FIND_ROOT_PATH /usr/${ZANTRO_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No MinGW runtime DLL beside our binaries.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
