# One new function exported beside the 3.0.0 ones: allowed, and listed.
patlink_edit(patlink.map [[global:
]] [[global:
    patlink_abi_probe;
]])
patlink_append(patlink.cpp [[
extern "C" PATLINK_API int PATLINK_CALL patlink_abi_probe(void) { return 3; }
]])
