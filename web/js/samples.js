// Sample product pictures: addSampleImages, drawSample, sampleScene.
