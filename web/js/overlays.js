// Watermarks, logo, position grids and promo badges.
