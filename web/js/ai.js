// AI matting: loadOrtScript, getAiSession, aiAlphaMask.
