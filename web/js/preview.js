// Cutout preview and repair brush.
