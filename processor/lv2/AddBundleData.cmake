# Runs after the LV2 helper has written the bundle's data: copies our own
# statements into the bundle and points the manifest at them.
file(COPY_FILE ${DATA} ${BUNDLE}/kivander.ttl)
file(APPEND ${BUNDLE}/manifest.ttl "\n<${URI}> <http://www.w3.org/2000/01/rdf-schema#seeAlso> <kivander.ttl> .\n")
