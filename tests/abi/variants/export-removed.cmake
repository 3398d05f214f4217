# ptrreg_reset_key no longer exported: it stays in the library, used by
# patlink_reset_id, but hosts cannot bind it.
patlink_edit(patlink.map [[    ptrreg_reset_key;
]] "")
