# Copies the default settings into the program folder unless a settings file is
# already there: the user's settings survive a rebuild.
if(NOT EXISTS "${DEST}")
  file(COPY_FILE "${SRC}" "${DEST}")
endif()
