# Everything but the window and the bridges, listed once: the program and the unit tests link it
# as druckkontor_core, and the reliability drivers (tests/reliability) compile the same files
# with their own compiler and sanitizers. Expects SOURCE_ROOT, the repository's top folder.
file(GLOB CORE_SOURCES CONFIGURE_DEPENDS
  ${SOURCE_ROOT}/app/operations.cpp ${SOURCE_ROOT}/app/dialogs.cpp
  ${SOURCE_ROOT}/app/scripted_desktop.cpp ${SOURCE_ROOT}/app/cli.cpp
  ${SOURCE_ROOT}/app/bridge_support.cpp ${SOURCE_ROOT}/app/instance_lock.cpp
  ${SOURCE_ROOT}/app/file_tickets.cpp ${SOURCE_ROOT}/app/program_files.cpp
  ${SOURCE_ROOT}/app/data_folder.cpp ${SOURCE_ROOT}/app/window_raise.cpp
  ${SOURCE_ROOT}/core/*.cpp ${SOURCE_ROOT}/store/*.cpp ${SOURCE_ROOT}/store/sqlite/*.cpp
  ${SOURCE_ROOT}/desks/*.cpp
  ${SOURCE_ROOT}/filing/*.cpp ${SOURCE_ROOT}/book/*.cpp ${SOURCE_ROOT}/exports/*.cpp
  ${SOURCE_ROOT}/documents/*.cpp ${SOURCE_ROOT}/pdf/*.cpp ${SOURCE_ROOT}/journal/*.cpp
  ${SOURCE_ROOT}/corrections/*.cpp ${SOURCE_ROOT}/audit/*.cpp ${SOURCE_ROOT}/bank/*.cpp)
list(FILTER CORE_SOURCES EXCLUDE REGEX "_test\\.cpp$")

# What only druckkontor_postgres.so holds, with libpqxx (store/shared_module.h); the tests and
# the benchmarks link it in.
file(GLOB POSTGRES_SOURCES CONFIGURE_DEPENDS ${SOURCE_ROOT}/store/postgres/*.cpp)
list(FILTER POSTGRES_SOURCES EXCLUDE REGEX "_test\\.cpp$")

# What only druckkontor_pdfextra.so holds, with libqpdf and libqrencode (pdf/extra_module.h):
# the core opens it when it first needs it. core/utf8.cpp is compiled into it as well.
file(GLOB PDF_EXTRA_SOURCES CONFIGURE_DEPENDS ${SOURCE_ROOT}/pdf/extra/*.cpp)
list(APPEND PDF_EXTRA_SOURCES ${SOURCE_ROOT}/core/utf8.cpp)
