// Identity client and service clients live here.
export {}
