// page runtime (isolated world relay)
