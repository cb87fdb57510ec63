// The library holds at least this unit while its editors land.
