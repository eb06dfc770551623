# Run by CPack after it has installed into its staging folder: the build's
# install manifests become again what they were before CPack ran (the
# manifests saved by QuorlCPackOptions.cmake; none where there were none).
file(GLOB quorl_written ${QUORL_MANIFEST_DIR}/install_manifest*.txt)
if(quorl_written)
  file(REMOVE ${quorl_written})
endif()
file(GLOB quorl_saved ${QUORL_SAVED_MANIFESTS}/install_manifest*.txt)
if(quorl_saved)
  file(COPY ${quorl_saved} DESTINATION ${QUORL_MANIFEST_DIR})
endif()
