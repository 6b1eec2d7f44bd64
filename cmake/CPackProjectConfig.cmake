# Read by cpack before it builds the packages. Each package's description starts
# with a summary line of its own; without this the project's one-line description
# would be put in front of both.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
