# The Windows archive's content (scripts/package-windows.sh zips it): the program and the
# readme for Windows users, in one folder. The program is linked statically; the DLLs it
# imports are Windows' own, which the packaging script checks.
install(TARGETS ombrix-recorder RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README-Windows.txt DESTINATION .)
