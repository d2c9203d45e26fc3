# Cross build for 64-bit ARM Linux (phones, boards) with Debian's cross compiler and the
# arm64 libraries installed beside the host's (scripts/setup --arch arm64). The programs it
# makes run here under qemu: build-time tools and the tests alike.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The note that GCC 10.1 changed how some pairs are passed concerns objects built by older
# compilers; everything here, Debian's libraries too, is built by one newer GCC.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64")

# "-L /": the host's root, where multiarch keeps the arm64 libraries; the cross loader's own
# folder pairs a libc that hangs any program starting a thread.
find_program(AK_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${AK_QEMU_AARCH64} -L /)

# Packages that cannot be installed for both processors at once, unpacked by scripts/setup.
if(DEFINED ENV{AK_ARM64_EXTRA})
  set(AK_ARM64_EXTRA $ENV{AK_ARM64_EXTRA})
else()
  get_filename_component(AK_ARM64_EXTRA ${CMAKE_CURRENT_LIST_DIR}/../../build/arm64-extra ABSOLUTE)
endif()
list(APPEND CMAKE_PREFIX_PATH ${AK_ARM64_EXTRA}/usr)

# Libraries and headers of arm64 only; the host's programs stay findable.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
