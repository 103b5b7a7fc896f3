// page runtime (main world)
