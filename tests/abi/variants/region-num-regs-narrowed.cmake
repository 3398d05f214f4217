# patlink_region.num_regs from int to short: same size, same offsets, but
# not the engine's record any more.
patlink_edit(patlink.h [[int   num_regs;]] [[short num_regs;]])
