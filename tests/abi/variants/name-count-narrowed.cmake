# patlink_name.count from 32 to 16 bits: the record keeps its size and its
# other offsets, the library still builds, and a host reading 32 bits reads
# two that the library never wrote.
patlink_edit(patlink.h [[int32_t  count;]] [[int16_t  count;]])
