# Files of src/settings/.
