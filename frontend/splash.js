// start page script
